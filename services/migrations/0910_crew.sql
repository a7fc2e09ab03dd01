-- How a crew member shows to other members: the profile's name, else the name given at sign-up
-- (NULL when neither, and the page shows its default), and the profile picture. Never the
-- e-mail address.
CREATE VIEW crew_names AS
SELECT u.id AS user_id,
       COALESCE(NULLIF(TRIM(pr.full_name), ''),
                NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), ''))
         AS alias,
       NULLIF(pr.avatar_url, '') AS avatar
FROM signin_users u LEFT JOIN profiles pr ON pr.clerk_user_id = u.id;
